// What this machine's kernel answers to a program without the right to
// ports, and the refusal that answer must bring.
#ifndef TESTS_SUPPORT_PORT_RIGHTS_H
#define TESTS_SUPPORT_PORT_RIGHTS_H

#include <string>
#include <vector>

// ioperm(0x378, 2, 1) asked by a child that has given up every capability:
// ENOSYS where the kernel has no ioperm, EPERM where it has. Never grants a
// port. 255 when the child could not give up its capabilities.
int ioperm_errno_without_rights();

// The remedy must fit the failure: no privilege helps a kernel without
// ioperm, only ppdev does.
struct IopermRefusal {
    int err;
    const char* failure;  // glibc's text for err, after "ioperm: "
    const char* remedy;   // the whole remedy, after "; "
    std::vector<std::string> names;
    std::vector<std::string> never_names;
};

const std::vector<IopermRefusal>& ioperm_refusals();

// The row for this kernel's answer, or nullptr when there is none.
const IopermRefusal* ioperm_refusal_here();

#endif
