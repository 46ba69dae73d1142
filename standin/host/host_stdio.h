// The host's standard streams. A process started with one of descriptors 0-2
// closed would hand that number to the next file it opens (a lock file, say),
// and the background child, which points its standard streams at /dev/null,
// would close that file under it. So the host library, as it is loaded and
// before anything else runs, opens /dev/null on each of them that is closed.
#pragma once

namespace orve_host {

// In a background child: points descriptors 0-2 at /dev/null. The descriptor
// *passedOn (the hand-over pipe) is first moved above them when it holds one of
// their numbers, so that it is never reused; *passedOn then names it.
void DetachStandardStreams(int* passedOn);

}  // namespace orve_host
