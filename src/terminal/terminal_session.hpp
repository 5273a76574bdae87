#pragma once
// One running shell on a pseudo-terminal, shared by reference count; dropping the last reference kills the shell.

namespace lv::terminal {

class TerminalSession;

} // namespace lv::terminal
