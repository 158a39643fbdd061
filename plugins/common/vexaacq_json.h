// A small JSON reader for the plug-ins' script and side files. Plug-ins link none of the workbench's libraries,
// so they carry their own. Refuses files above a size limit before reading them and nests at most 64 deep.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexaacq_json {

// Script numbers are doubles. One that fills an integer is clamped to the integer's range (NaN gives 0): the cast
// of a double outside it is undefined, and the range checks after it would be checking garbage.
template <typename T> T clamped(double v)
{
    // NaN is the only value that differs from itself.
    if (v != v)
        return T(0);
    if (v <= double(std::numeric_limits<T>::lowest()))
        return std::numeric_limits<T>::lowest();
    // The largest 64-bit integer becomes 2^63 as a double, one more than fits, so equality must be
    // caught here and not reach the cast.
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

// kind tells which field counts; the others keep their defaults. The typed lookups give the
// fallback for a missing key and for a value of another kind alike, so a caller that must tell the
// two apart has to use get.
struct Value {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // Searches in file order, so the first of several equal keys wins. A value that is no object
    // has no members and gives null. The pointer leads into this value and is good only while its
    // members stay unchanged.
    const Value *get(const std::string &key) const
    {
        for (const auto &m : members)
            if (m.first == key)
                return &m.second;
        return nullptr;
    }
    double num(const std::string &key, double fallback) const
    {
        const Value *v = get(key);
        return v && v->kind == Number ? v->number : fallback;
    }
    // The cast cuts fractions towards zero, so 3.9 gives 3, while 1e12 is clamped to the largest
    // int.
    int integer(const std::string &key, int fallback) const { return clamped<int>(num(key, fallback)); }
    std::string str(const std::string &key, const std::string &fallback) const
    {
        const Value *v = get(key);
        return v && v->kind == String ? v->text : fallback;
    }
    bool flag(const std::string &key, bool fallback) const
    {
        const Value *v = get(key);
        return v && v->kind == Bool ? v->boolean : fallback;
    }
};

// A recursive descent over the bytes between the two pointers, which need no terminating zero but
// must outlive the parser. p advances as input is consumed. A false from string or value ends the
// whole parse, whereas a false from literal only means that another form is tried.
class Parser {
public:
    Parser(const char *begin, const char *end) : p(begin), e(end) {}

    // The input must be a single value with nothing but white space around it. out is filled along
    // the way, so after a failure it may hold part of the result.
    bool parse(Value &out, std::string &error)
    {
        if (!value(out, 0)) {
            error = err.empty() ? "malformed JSON" : err;
            return false;
        }
        space();
        if (p != e) {
            error = "trailing characters after the JSON value";
            return false;
        }
        return true;
    }

private:
    const char *p;
    const char *e;
    // Set only where a failure has its own reason; while it is empty, parse reports the general
    // text.
    std::string err;

    void space()
    {
        while (p < e && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    bool literal(const char *word)
    {
        // Matching on a copy of p means that a failed match consumes nothing.
        const char *q = p;
        for (; *word; ++word, ++q)
            if (q >= e || *q != *word)
                return false;
        p = q;
        return true;
    }
    bool string(std::string &out)
    {
        if (p >= e || *p != '"')
            return false;
        ++p;
        while (p < e && *p != '"') {
            // An escaped quote is taken here together with its backslash, so the loop condition
            // meets only the quote that closes the string.
            char c = *p++;
            if (c == '\\') {
                if (p >= e)
                    return false;
                c = *p++;
                switch (c) {
                case 'n':
                    c = '\n';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'u': {
                    if (e - p < 4)
                        return false;
                    const std::string hex(p, p + 4);
                    p += 4;
                    const long code = std::strtol(hex.c_str(), nullptr, 16);
                    c = code < 0x100 ? char(code) : '?'; // the scripts are ASCII; wider characters are not needed
                    break;
                }
                default:
                    break; // \" \\ \/
                }
            }
            out.push_back(c);
        }
        if (p >= e)
            return false;
        ++p;
        return true;
    }
    // out must be fresh, because items and members are appended and null leaves it as it is. The
    // depth limit bounds the recursion and thus the stack. The outermost value has depth 0, so a
    // number inside 64 arrays has depth 64 and passes, while inside 65 arrays it fails.
    bool value(Value &out, int depth)
    {
        if (depth > 64) {
            err = "JSON nested too deeply";
            return false;
        }
        space();
        if (p >= e)
            return false;
        if (*p == '{') {
            ++p;
            out.kind = Value::Object;
            space();
            if (p < e && *p == '}') {
                ++p;
                return true;
            }
            for (;;) {
                // A comma leads back here and demands another key, so an object with a comma
                // before its closing brace fails.
                space();
                std::string key;
                if (!string(key))
                    return false;
                space();
                if (p >= e || *p != ':')
                    return false;
                ++p;
                // The member is added first and parsed in place. The recursion appends only to the
                // child's own lists, so this reference stays valid.
                out.members.emplace_back(key, Value());
                if (!value(out.members.back().second, depth + 1))
                    return false;
                space();
                if (p < e && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < e && *p == '}') {
                    ++p;
                    return true;
                }
                return false;
            }
        }
        if (*p == '[') {
            ++p;
            out.kind = Value::Array;
            space();
            if (p < e && *p == ']') {
                ++p;
                return true;
            }
            for (;;) {
                // After a comma another item must follow, so [1,] fails when the bracket is read
                // as a value.
                out.items.emplace_back();
                if (!value(out.items.back(), depth + 1))
                    return false;
                space();
                if (p < e && *p == ',') {
                    ++p;
                    continue;
                }
                if (p < e && *p == ']') {
                    ++p;
                    return true;
                }
                return false;
            }
        }
        if (*p == '"') {
            out.kind = Value::String;
            return string(out.text);
        }
        if (literal("true")) {
            out.kind = Value::Bool;
            out.boolean = true;
            return true;
        }
        if (literal("false")) {
            out.kind = Value::Bool;
            return true;
        }
        if (literal("null"))
            return true;
        // strtod needs a terminating zero, which the input may lack, so at most 64 bytes are
        // copied into a string. The text of a number has to fit into that.
        const std::string rest(p, std::min<const char *>(e, p + 64));
        char *stop = nullptr;
        out.number = std::strtod(rest.c_str(), &stop);
        if (stop == rest.c_str())
            return false;
        out.kind = Value::Number;
        // Moves on by what strtod used: for 12.5,3 that is four bytes, which leaves p at the
        // comma.
        p += stop - rest.c_str();
        return true;
    }
};

// Reads and parses path. False with a reason when the file is missing, larger than maxBytes or malformed.
inline bool readFile(const std::string &path, Value &out, std::string &error, long maxBytes = 1 << 20)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Tested before the buffer is allocated. ftell gives -1 when it fails, which the first half
    // catches.
    if (size < 0 || size > maxBytes) {
        std::fclose(f);
        error = path + " is larger than a script may be";
        return false;
    }
    std::string text(size_t(size), '\0');
    const size_t got = std::fread(&text[0], 1, text.size(), f);
    std::fclose(f);
    if (got != text.size()) {
        error = "cannot read " + path;
        return false;
    }
    // An empty file gets this far with no bytes and fails as malformed.
    return Parser(text.data(), text.data() + text.size()).parse(out, error);
}

} // namespace vexaacq_json
