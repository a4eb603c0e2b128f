#include "pagecompaction.h"

#include "apperror.h"
#include "compactmaker.h"
#include "pdfenginelibrary.h"
#include "pdfexport.h"

#include <memory>

TPageCompaction::TPageCompaction()
    : m_queue([library = std::shared_ptr<TPDFEngineLibrary>()](const QString &page, const QString &, const std::atomic_bool &) mutable {
          try {
              // Loaded on first use, on the queue's thread: the masks' coder.
              if (!library)
                  library = std::make_shared<TPDFEngineLibrary>(TCustomPDFExport::LibraryPath());
              LoadOrMakeCompactForm(page, LibraryMaskCoder(*library));
          } catch (const AppError &) {
              // The build makes the form again and reports what fails.
          } catch (const std::exception &) {
          }
      })
{
}
