// The library's C entry points. Each one traps every failure: no exception crosses into
// the caller, a failure is reported through the message callback and a negative result.
#include "engine.h"
#include "imageencode.h"
#include "maskcoding.h"
#include "pdfe.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Runs fn on the engine behind instance and returns its result. Any exception becomes -3, reported
// through the engine's message callback only when instance is not null.
template<typename F>
int trap(void *instance, F &&fn)
{
    auto *engine = static_cast<pdfe::Engine *>(instance);
    try {
        return fn(engine);
    } catch (const std::bad_alloc &) {
        if (engine)
            engine->message(-3, "out of memory");
    } catch (const std::exception &e) {
        if (engine)
            engine->message(-3, e.what());
    } catch (...) {
        if (engine)
            engine->message(-3, "unknown failure");
    }
    // Every trapped failure gives -3; the entry points that return void drop it.
    return -3;
}

// Runs fn, whose result is a pointer the caller releases; a failure gives null with its reason
// in error (at most errorSize bytes, zero-terminated).
template<typename F>
auto withReason(char *error, std::size_t errorSize, F &&fn) -> decltype(fn())
{
    // snprintf truncates the reason to errorSize - 1 bytes and always terminates it. The "%s"
    // keeps a reason containing % from being read as a format.
    auto fail = [&](const char *reason) -> decltype(fn()) {
        if (error && errorSize > 0)
            std::snprintf(error, errorSize, "%s", reason);
        return nullptr;
    };
    try {
        return fn();
    } catch (const std::bad_alloc &) {
        return fail("out of memory");
    } catch (const std::exception &e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

} // namespace

extern "C" {

// The four integer arguments are unused. A failed allocation gives null, which the other entry
// points treat as having no instance.
PDFE_API void *PDFE_CALL PDFE_Initialize(int32_t, int32_t, int32_t, int32_t, PDFE_MessageCallback callback, void *context)
{
    return new (std::nothrow) pdfe::Engine(callback, context);
}

PDFE_API void PDFE_CALL PDFE_SetIProp(void *instance, int32_t property, int32_t value)
{
    if (instance)
        trap(instance, [&](pdfe::Engine *e) { e->setInteger(property, value); return 0; });
}

PDFE_API void PDFE_CALL PDFE_SetSProp(void *instance, int32_t property, const char16_t *text)
{
    if (instance)
        trap(instance, [&](pdfe::Engine *e) { e->setText(property, text); return 0; });
}

// A null instance gives -1, kept apart from the -3 of a trapped failure. The third argument is
// unused.
PDFE_API int32_t PDFE_CALL PDFE_Action(void *instance, int32_t action, int32_t, void *pointer)
{
    if (!instance)
        return -1;
    return trap(instance, [&](pdfe::Engine *e) { return e->action(action, pointer); });
}

// A null page is ignored without a message.
PDFE_API void PDFE_CALL PDFE_InitializePage(void *instance, int32_t, const TPDFE_InitRec *page)
{
    if (instance && page)
        trap(instance, [&](pdfe::Engine *e) { e->initializePage(*page); return 0; });
}

PDFE_API void PDFE_CALL PDFE_Finalize(void *instance)
{
    // The instance is passed to trap as null so that a failure while deleting sends no message
    // through the engine being destroyed.
    trap(nullptr, [&](pdfe::Engine *) { delete static_cast<pdfe::Engine *>(instance); return 0; });
}

PDFE_API void *PDFE_CALL PDFE_EncodeImage(const PDFE_Bitmap *bitmap, char *error, size_t errorSize)
{
    return withReason(error, errorSize, [&]() -> void * {
        if (!bitmap)
            throw std::runtime_error("no bitmap");
        // The caller owns the returned image and releases it with PDFE_FreeImage.
        return new pdfe::EncodedImage(pdfe::EncodeBitmap(*bitmap));
    });
}

PDFE_API void PDFE_CALL PDFE_FreeImage(void *image)
{
    // Takes only pointers from PDFE_EncodeImage; deleting null does nothing.
    delete static_cast<pdfe::EncodedImage *>(image);
}

PDFE_API int32_t PDFE_CALL PDFE_DrawText(void *instance, const PDFE_TextWord *words, int32_t count)
{
    if (!instance)
        return -1;
    return trap(instance, [&](pdfe::Engine *e) { return e->drawText(words, count); });
}

PDFE_API uint8_t *PDFE_CALL PDFE_EncodeMask(const uint8_t *rows, size_t rowBytes, int32_t width, int32_t height,
                                            int32_t coding, size_t *size, char *error, size_t errorSize)
{
    return withReason(error, errorSize, [&]() -> uint8_t * {
        if (!size)
            throw std::runtime_error("no size");
        const std::vector<std::uint8_t> coded = pdfe::EncodeMask(rows, rowBytes, width, height, coding);
        // The coded bytes are copied into a new[] buffer, so PDFE_FreeMask must release it with
        // delete[]. *size is set only when coding succeeds.
        auto *data = new std::uint8_t[coded.size()];
        std::copy(coded.begin(), coded.end(), data);
        *size = coded.size();
        return data;
    });
}

PDFE_API void PDFE_CALL PDFE_FreeMask(uint8_t *data)
{
    delete[] data;
}

// Always -1; its arguments are unused.
PDFE_API int32_t PDFE_CALL PDFE_ProcessPDF(void *, int32_t, void *)
{
    return -1;
}

// Always -1; its arguments are unused.
PDFE_API int32_t PDFE_CALL _PDFE_EXEC(void *, int32_t, void *)
{
    return -1;
}

} // extern "C"
