#pragma once
// Reaching what the program writes without being steered elsewhere: a
// symbolic link on the way is followed only when it belongs to the writing
// user (the effective uid), or to root and lies in a folder of root's, as
// the system's own links do. Anyone else's link could point at any file the
// writer may write, and root writing in a folder that a service's user owns
// must not be led by that user, nor by a link of root's left in that folder.
//
// Each step is taken from the folder the step before opened (openat on
// O_PATH descriptors): the link checked is the link read, and a link put in
// place after the walk is never followed by the write, which works on the
// folder's descriptor with O_NOFOLLOW or rename.

#include <string>

#include "core/file_descriptor.h"

struct PathLookup {
    FileDescriptor folder;   // the folder reached, open with O_PATH; invalid when not reached
    std::string name;        // FindWritePlace: the name in that folder, no link; it may not exist yet
    std::string refusedLink; // the link that was not followed, as a full path
    int error = 0;           // else the errno of the step that failed
    bool Reached() const { return folder.Valid(); }
};

// Where a write of the file at path goes: links of its last name are followed
// too, so that a user's own link keeps pointing at the file written. Nothing
// is made.
PathLookup FindWritePlace(const std::string& path);

// The folder at path.
PathLookup OpenFolder(const std::string& path);

// The folder at path, every missing folder on the way made, readable by its
// owner only.
PathLookup MakePrivateFolders(const std::string& path);

// Why a write did not go through link: the words every message uses.
std::string RefusedLinkReason(const std::string& link);
