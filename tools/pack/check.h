// kestrel-pack check: the three show files of a folder, checked as the show
// will use them.
#pragma once

#include <ostream>
#include <string>

namespace pack {

// Prints each problem as "FILE:LINE:COLUMN: what is wrong, and what to do"
// (pictures as "kestrel.dat:NN-Name:", the module as "kestrel.s3m:order N row R:")
// to `out`; returns 0 when the show will show the files as meant, else 1.
struct CheckOptions {
    // How much of the module's music check plays at most, looking for the
    // show's way to the invitation.
    double musicLimitSeconds = 6 * 3600;
};

// Notes and warnings (what the show will do, though perhaps not as meant)
// are printed the same way but do not count as problems.
int Check(const std::string& dir, std::ostream& out, std::ostream& err, const CheckOptions& options = {});

}  // namespace pack
