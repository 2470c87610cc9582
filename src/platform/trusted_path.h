// Whether a file that names code to run, or that code itself, can be changed
// by someone other than root and the user running the program. On a shared
// workstation the operators of one group are kept from choosing what the
// others run.
#pragma once

#include <QString>

namespace platform {

// Empty when only root or the effective user can change the file at `path`
// or the way to it: every folder on the way, and every folder a symbolic link
// on the way leads through, belongs to root or the user and is writable by
// nobody else, also with the sticky bit (anyone may have made the name
// before, in /tmp for instance); so does the file. Otherwise, in
// Portuguese, which file or folder and why ("/x pertence ao usuário joao",
// "/x tem permissão de escrita para o grupo"). A path that does not exist is
// judged up to its last existing folder. Not available on Windows.
QString whoElseCanChange(const QString& path);

// The same judgement of one opened file or folder by its owner and mode.
QString whoElseCanChange(const QString& path, unsigned owner, unsigned mode);

// The judgement of the file open at `fd`, reached by `path`: every folder on
// the way must exist and be judged as above, and `path` must still lead to
// that very file (the file checked is the file used).
QString whoElseCanChangeOpened(int fd, const QString& path);

} // namespace platform
