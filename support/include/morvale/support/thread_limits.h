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

}  // namespace morvale
