#include "buildchoices.h"

#include "runsettings.h"
#include "vbooks.h"

void TakeBuildChoices(TePubobj &book, const RunSettings &settings)
{
    book.OcrLanguage = settings.ocrLanguage;
    book.Compact = settings.compact;
    book.OutputFolder = settings.outputFolder;
}
