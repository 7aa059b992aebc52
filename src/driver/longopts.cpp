#include "driver/longopts.h"

#include "driver/messages.h"

namespace drombix {

const std::vector<LongOptionName>& longoptionnames() {
    static const std::vector<LongOptionName> names = [] {
        std::vector<LongOptionName> n{{"--output-dir", true, LongOptionName::outputdir, 0, "DIR"}};
        const auto& rows = outputtable();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].option.empty()) n.push_back({std::string(rows[i].option), false, LongOptionName::output, i, ""});
        }
        n.push_back({"--help", false, LongOptionName::help, 0, ""});
        n.push_back({"--version", false, LongOptionName::version, 0, ""});
        return n;
    }();
    return names;
}

bool LongOptions::asks(std::string_view option) const {
    for (std::size_t i = 0; i < kOutputCount; ++i) {
        if (outputtable()[i].option == option) return outputs[i];
    }
    return false;
}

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

namespace {

// The option `arg` names, and where its value begins after a '=' (npos
// for none); null for an option the parser does not know.
const LongOptionName* lookup(const std::string& arg, std::string::size_type& value) {
    for (const LongOptionName& o : longoptionnames()) {
        const std::string& name = o.name;
        value = std::string::npos;
        if (arg == name) return &o;
        if (o.takesvalue && arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
            arg[name.size()] == '=') {
            value = name.size() + 1;
            return &o;
        }
    }
    return nullptr;
}

}  // namespace

LongOptions takelongoptions(const std::vector<std::string>& args) {
    LongOptions lo;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!islongoption(a)) {
            lo.rest.push_back(a);
            continue;
        }
        std::string::size_type at = std::string::npos;
        const LongOptionName* o = lookup(a, at);
        if (o == nullptr) throw unknownoption(a);
        std::string value;
        if (o->takesvalue) {
            // "--name=VALUE", or the next argument, whatever it looks like.
            if (at != std::string::npos) {
                value = a.substr(at);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty()) throw needsdirectory();
        }
        switch (o->id) {
            case LongOptionName::outputdir:
                lo.outputdir = value;
                break;
            case LongOptionName::output:
                lo.outputs[o->row] = true;
                break;
            case LongOptionName::help:
                if (!lo.version) lo.help = true;
                break;
            case LongOptionName::version:
                if (!lo.help) lo.version = true;
                break;
        }
    }
    return lo;
}

}  // namespace drombix
