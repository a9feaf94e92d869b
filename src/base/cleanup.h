// What a run must remove when it fails or is interrupted: temporary files
// and directories it created and has not yet turned into finished output.
//
// Each entry is registered by the code that creates it and unregistered
// once it has become output or is gone. removeRegistered() removes what is
// still registered, newest first, and may be called from the thread that
// handles an interrupt while the run goes on in others: every call holds
// the registry's lock, so an entry is either removed here or committed by
// its owner, never half of each. For the same reason an owner creates an
// entry (and anything inside a registered directory) while it holds lock():
// an interrupt then sees the entry registered, or not yet there, and once
// it has removed the entries nothing can appear again. Nothing is printed
// while lock() is held: the interrupt handler holds standard output while
// it waits for lock().
//
// Once every output is in place the run is complete (setRunComplete): an
// interrupt after that removes nothing and lets the run end as it would.
#ifndef VORLITH_BASE_CLEANUP_H
#define VORLITH_BASE_CLEANUP_H

#include <mutex>
#include <string>
#include <vector>

namespace cleanup {

enum class Kind {
    File,      // removed with remove()
    Tree,      // a directory removed with everything below it
    EmptyDir,  // a directory removed only when it is empty
};

// Registers path; returns a handle for forget().
int add(const std::string& path, Kind kind);
// Unregisters the entry of handle (a no-op for -1 or an unknown handle).
void forget(int handle);
// Removes every registered entry, newest first, and forgets them.
void removeRegistered();
// The same for a process about to end, unless the run is complete: then
// nothing is removed and false returned. Otherwise lock() stays held
// afterwards, so that no other thread creates or commits anything until the
// process is gone, and true is returned.
// REQUIRES: the calling thread does not hold lock().
bool abandonRun();
// The registry's lock: held while an owner turns an entry into output (for
// example a rename over the finished file), so that an interrupt handled at
// the same moment sees either the entry or the finished output. A thread
// may take it again while it holds it, so that several outputs can be put
// in place in one hold.
std::recursive_mutex& lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// Marks the run complete (its outputs are all in place), or, at the start
// of a run, not. Mark it complete in the same hold of lock() as the last
// commit, so that an interrupt finds the outputs either all still to be put
// in place or all in place.
void setRunComplete(bool complete);

// Appends the names in dir, without "." and "..", to names; false when the
// directory cannot be read.
bool entryNames(const std::string& dir, std::vector<std::string>& names);

// Removes path and everything below it; false when something stayed.
bool removeTree(const std::string& path);

}  // namespace cleanup

#endif
