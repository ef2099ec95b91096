// Runs every registered C++ unit test case.
#include "check.h"

int main() {
    int failed_cases = 0;
    for (const auto& c : check::cases()) {
        int before = check::failures();
        c.body();
        // A case passes when the failure count is the same after its body as before, so several
        // failed checks in one body count once.
        bool ok = check::failures() == before;
        failed_cases += ok ? 0 : 1;
        std::cout << (ok ? "ok     " : "FAILED ") << c.name << "\n";
    }
    std::cout << check::cases().size() - failed_cases << " passed, " << failed_cases << " failed\n";
    return failed_cases ? 1 : 0;
}
