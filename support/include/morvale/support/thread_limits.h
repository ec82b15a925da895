// How many threads the system lets a run use: the processors this process
// may run on, and the files that each thread may hold open within the
// process's limit. Part of the platform seam (system_text.h).
#pragma once

namespace morvale {

// The number of processors this process may run on (at least 1).
unsigned ProcessorCount();

// The most threads that may each hold `handles` files open at once within
// the process's limit on open files, less a margin for the rest of the
// program; at least 1. So that a run on any number of threads never fails
// for want of file handles where one thread would not.
unsigned ThreadsForFileHandles(unsigned handles);

// The files that a run may hold open besides those of `threads` threads
// that each hold `handles` (within the same limit and margin), but no more
// than kMostSpareHandles; at least 1. For directories that the threads
// share.
constexpr unsigned kMostSpareHandles = 65536;
unsigned SpareFileHandles(unsigned threads, unsigned handles);

}  // namespace morvale
