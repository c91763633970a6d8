// SPDX-License-Identifier: MIT
// A file name from Python as the operating system takes it: a str, bytes or
// any os.PathLike, encoded by os.fsencode (so a name that is not UTF-8 comes
// through as its bytes); one with an embedded NUL is refused with
// ValueError rather than cut short.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace navletpy {

struct FsPath {
    std::string bytes;
};

}  // namespace navletpy

namespace pybind11::detail {

template <>
struct type_caster<navletpy::FsPath> {
    PYBIND11_TYPE_CASTER(navletpy::FsPath, const_name("str | bytes | os.PathLike[str]"));

    bool load(handle src, bool) {
        if (!isinstance<str>(src) && !isinstance<bytes>(src) && !hasattr(src, "__fspath__"))
            return false;
        const object encoded = module_::import("os").attr("fsencode")(src);
        std::string b = encoded.cast<bytes>();
        if (b.find('\0') != std::string::npos)
            throw value_error("embedded null byte in the path");
        value.bytes = std::move(b);
        return true;
    }
};

}  // namespace pybind11::detail
