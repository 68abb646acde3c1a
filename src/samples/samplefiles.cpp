#include "samples/samplefiles.h"

void RecordSampleFiles()
{
    // The record and its loading come with the sample-file button.
}
