#pragma once

// Rubber Band and the maths library are built for plain SSE. On x86, while the
// upper halves of the AVX registers are marked in use (left so by code run
// before on the thread, or on the thread that started it: a new thread copies
// that state), every SSE instruction also waits on those halves; a stretch
// took twice the processor time. This clears the mark (VZEROUPPER) on CPUs
// with AVX, and does nothing elsewhere. Call it on the stretching thread just
// before each piece of work that the library does.
void ClearUpperVectorState();
