// The two kinds of failure inside the price lookup. The query turns every
// QueryFailure (and every other failure of its guarded steps) into the error
// text; a ClientSetupFailure is the one failure it lets through.
#pragma once

#include <stdexcept>

namespace prelume {

class QueryFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ClientSetupFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace prelume
