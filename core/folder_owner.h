#pragma once
// Who owns what root makes in another user's folder: root writing a
// service's or a user's settings makes files and folders the program there
// must read and write as that user, so each new one gets the owner and group
// of the folder it is made in. Anyone else makes only files of their own,
// and an existing file keeps its owner (core/atomic_file.h).

// Gives the file or folder open at fd the owner and group of the folder
// open at folderFd (any descriptor of it, O_PATH too), when this process is
// root and the two differ. Best effort: a file that cannot be given stays
// root's, as every file root made before.
void GiveToFolderOwner(int fd, int folderFd);
