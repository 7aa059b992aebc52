#include "driver/longopts.h"

#include "driver/messages.h"

namespace drombix {

bool islongoption(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-' || arg[1] != '-') return false;
    for (std::size_t i = 2; i < arg.size(); ++i) {
        switch (arg[i]) {
            case 'b': case 'B': case 'e': case 'E': case 'v': case 'V': break;
            default: return true;
        }
    }
    return false;
}

LongOptions takelongoptions(const std::vector<std::string>& args) {
    LongOptions lo;
    for (const std::string& a : args) {
        if (!islongoption(a)) {
            lo.rest.push_back(a);
        } else if (a == "--mbox") {
            lo.exports.mbox = true;
        } else if (a == "--favorites") {
            lo.exports.favorites = true;
        } else if (a == "--contacts") {
            lo.exports.contacts = true;
        } else if (a == "--help") {
            if (!lo.version) lo.help = true;
        } else if (a == "--version") {
            if (!lo.help) lo.version = true;
        } else {
            throw unknownoption(a);
        }
    }
    return lo;
}

}  // namespace drombix
