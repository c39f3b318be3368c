/*
 * Turns a disk image kind into the text that messages show for it. FormatName describes the medium
 * as well as the container, while ContainerName gives the bare container name for some kinds and
 * hands the rest to FormatName.
 */
#include "platform/disk/Formats.h"

namespace hueza::disk {

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::Hdm: return "raw 2HD floppy";
        case Format::D88: return "D88 floppy";
        case Format::Fdi: return "FDI floppy";
        case Format::Img: return "raw 1.44 MB floppy";
        case Format::Hdi: return "HDI hard disk";
        case Format::Nhd: return "NHD hard disk";
        case Format::Nfd0: return "NFD r0 floppy";
        case Format::Nfd1: return "NFD r1 floppy";
        case Format::Vfd: return "Virtual98 .fdd floppy";
        case Format::Vhd98: return "Virtual98 .hdd hard disk";
        case Format::Thd: return "T98 .thd hard disk";
        case Format::Dim: return "DIM floppy";
        case Format::Dcp: return "DCP floppy";
        case Format::Slh: return "SL9821 .slh hard disk";
        case Format::Vhd: return "Microsoft VHD hard disk";
        case Format::Raw2hc: return "raw 2HC floppy";
        case Format::Raw640: return "raw 640 KB floppy";
        case Format::Raw720: return "raw 720 KB floppy";
        case Format::Raw: return "raw hard disk";
    }
    // Reached only by a value that is no enumerator. Without a default label, a compiler that
    // checks enum switches can point out a new kind left unnamed.
    return "";
}

std::string_view ContainerName(Format format) {
    switch (format) {
        case Format::Nfd0: return "NFD r0";
        case Format::Nfd1: return "NFD r1";
        case Format::Vfd: return "Virtual98 .fdd";
        case Format::Vhd98: return "Virtual98 .hdd";
        case Format::Thd: return "T98 .thd";
        case Format::Slh: return "SL9821 .slh";
        case Format::Vhd: return "Microsoft VHD";
        case Format::D88: return "D88";
        // A kind not listed above keeps its full description, so Hdi still reads "HDI hard disk".
        default: return FormatName(format);
    }
}

}  // namespace hueza::disk
