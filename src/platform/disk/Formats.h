// The kinds of disk image the disk layer reads, and their names in its lines.
#pragma once

#include <string_view>

namespace hueza::disk {

enum class Format {
    Hdm,
    D88,
    Fdi,
    Img,
    Hdi,
    Nhd,
    Nfd0,
    Nfd1,
    Vfd,
    Vhd98,
    Thd,
    Dim,
    Dcp,
    Slh,
    Vhd,
    Raw2hc,
    Raw640,
    Raw720,
    Raw  // a whole hard disk, dumped without a container
};
std::string_view FormatName(Format format);
// The container's own name, as a refusal or its write-protect flag names it ("D88", "NFD r0").
std::string_view ContainerName(Format format);

}  // namespace hueza::disk
