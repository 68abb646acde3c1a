#pragma once

// Records which example files the program folder's "Samples" folder holds.
void RecordSampleFiles();
