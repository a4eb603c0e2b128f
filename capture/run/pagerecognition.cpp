#include "pagerecognition.h"

#include "apperror.h"
#include "ocrrecognizer.h"
#include "ocrstore.h"

#include <memory>

TPageRecognition::TPageRecognition()
    : m_queue([recognizer = std::shared_ptr<OcrRecognizer>()](const QString &page, const QString &language,
                                                              const std::atomic_bool &abandon) mutable {
          try {
              // Made on first use, on the queue's thread: the model takes a moment to load.
              if (!recognizer)
                  recognizer = std::make_shared<OcrRecognizer>();
              LoadOrRecognize(page, language, *recognizer, &abandon);
          } catch (const AppError &) {
              // The build tries the page again and reports it; stopped, nothing was kept.
          } catch (const std::exception &) {
          }
      })
{
}
