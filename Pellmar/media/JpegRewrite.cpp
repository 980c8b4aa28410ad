#include "Pellmar/media/JpegRewrite.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

// libjpeg's errors end the rewrite through a long jump; its warnings (corrupt or missing entropy
// data, extraneous bytes) are counted, never printed.
struct Faults {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    int warnings = 0;
};

[[noreturn]] void onError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<Faults*>(info->err)->jump, 1);
}

void onMessage(j_common_ptr info, int level)
{
    if (level < 0)
        ++reinterpret_cast<Faults*>(info->err)->warnings;
}

void onOutput(j_common_ptr) {}

void listen(Faults& faults)
{
    jpeg_std_error(&faults.manager);
    faults.manager.error_exit = onError;
    faults.manager.emit_message = onMessage;
    faults.manager.output_message = onOutput;
}

// The rewrite itself: every libjpeg call that may jump back to its setjmp is made here, where only
// plain C objects live. Destroying the structures afterwards is safe however far it got.
bool rewrite(jpeg_decompress_struct& in, jpeg_compress_struct& out, Faults& faults, const QByteArray& jpeg,
             unsigned char** written, unsigned long* writtenSize)
{
    if (setjmp(faults.jump))
        return false;
    jpeg_create_decompress(&in);
    jpeg_create_compress(&out);
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.constData()), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&in, TRUE) != JPEG_HEADER_OK)
        return false;
    if (in.data_precision != 8 || (in.num_components != 1 && in.num_components != 3))
        return false;
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    jpeg_copy_critical_parameters(&in, &out);
    jpeg_mem_dest(&out, written, writtenSize);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    return faults.warnings == 0;
}

} // namespace

std::optional<QByteArray> rewrittenJpeg(const QByteArray& jpeg)
{
    Faults faults;
    listen(faults);
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    in.err = &faults.manager;
    out.err = &faults.manager;
    unsigned char* written = nullptr;
    unsigned long writtenSize = 0;
    const bool rewritten = rewrite(in, out, faults, jpeg, &written, &writtenSize);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    std::optional<QByteArray> result;
    if (rewritten)
        result = QByteArray(reinterpret_cast<const char*>(written), qsizetype(writtenSize));
    std::free(written);
    return result;
}
