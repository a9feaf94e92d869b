// A run's hold on a folder it makes files of its own in (the -webmap or
// -split folder with its staging directories, cache/ with its pieces), so
// that what a dead run left there can be told from what a live run is
// writing.
//
// Every run holds a shared lock (flock) on the folder for as long as it has
// files of its own in it; the system drops the lock when the process ends,
// however it ends. A run that takes the folder when no other run holds it
// knows that the run files in it belong to no live run (they are what a
// crash, SIGKILL or power cut left) and may remove them: take() has it do
// that, holding the folder alone meanwhile, before it joins as one holder
// among others.
//
// Where the system gives no lock (a folder that cannot be opened, a file
// system without flock), nothing is removed and the run goes on without
// the hold.
#ifndef VORLITH_BASE_FOLDER_CLAIM_H
#define VORLITH_BASE_FOLDER_CLAIM_H

#include <functional>
#include <string>

class FolderClaim {
public:
    FolderClaim() = default;
    // Gives the hold up.
    ~FolderClaim();
    FolderClaim(const FolderClaim&) = delete;
    FolderClaim& operator=(const FolderClaim&) = delete;

    // Takes the hold on the folder at path (which must exist; nothing is
    // created). When no other run holds it, first calls sweep, with the
    // folder held alone, to remove what dead runs left. The hold is on the
    // folder that path names once it is taken: a folder removed meanwhile
    // and made anew is taken anew.
    // Returns whether the hold is taken.
    bool take(const std::string& path, const std::function<void()>& sweep);

    // Whether the hold is taken.
    bool held() const { return fd_ >= 0; }

    // When no other run holds the folder, calls fn with the folder held
    // alone (to remove the folder itself, say, without a run that is just
    // taking it finding it gone later); the hold is kept either way.
    // Returns whether fn was called. Without a hold fn is called.
    bool ifAlone(const std::function<void()>& fn);

    // Gives the hold up.
    void release();

private:
    int fd_ = -1;  // the folder, open for its lock
};

#endif
