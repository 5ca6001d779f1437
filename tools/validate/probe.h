// Whether a file is a plug-in the validator can check, found out in a child process.
#ifndef VORNIX_TOOLS_VALIDATE_PROBE_H
#define VORNIX_TOOLS_VALIDATE_PROBE_H

#include <string>

#include "elf_symbols.h"

namespace vornix::tools::validate {

// Whether path is a plug-in: an ELF shared object whose load gives ZEB_Init. The
// load happens in a child process, so a plug-in whose loading crashes cannot take
// the validator with it. Gives "" or the reason.
//
// The same child then calls ZEB_Init once: init_failure is "" when it returns, or
// how it did not (a hang, a crash, a call the sandbox denies, a report it wrote),
// which every group would meet again. Once the plug-in's code has run, what is in
// the report may be its own: anything but the child's own two verdicts on the file
// is the plug-in's failure, not a sign that the file is no plug-in.
std::string probe(const std::string &path, double timeout, SymbolTable &symbols, std::string &init_failure);

}  // namespace vornix::tools::validate

#endif
