#pragma once

namespace lumivane {

// Raises this process's soft limit on open files to its hard limit, once. The usual soft limit
// (1,024) is far below what a server with hundreds of clients and their files needs: past it,
// accepted connections are closed without a word. Returns the soft limit now in force.
long raiseOpenFileLimit();

} // namespace lumivane
