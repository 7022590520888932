// decode_check FILE...: reads each file through the libraries players and viewers use and says
// whether it decodes whole. MP4 and WebM (libavformat, libavcodec): the index, every packet, at
// least one frame; GIF (giflib): every image and the trailer; PNG (libpng): every row and the end.
// Exit 0 when every file decodes; otherwise one line per file that does not, and exit 1.
#include <gif_lib.h>
#include <png.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The first error FFmpeg's libraries logged while the current file was read: a demuxer that meets
// the end of a cut file early, or a decoder that conceals damage, logs it and carries on.
std::string libraryError;

void OnLibraryLog(void* context, int level, const char* format, std::va_list arguments) {
    if (level > AV_LOG_ERROR || !libraryError.empty()) return;
    char line[512] = {};
    int prefix = 1;
    av_log_format_line(context, level, format, arguments, line, sizeof line, &prefix);
    libraryError = line;
    while (!libraryError.empty() && (libraryError.back() == '\n' || libraryError.back() == ' '))
        libraryError.pop_back();
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Why a video does not decode whole; empty when it does.
std::string CheckVideo(const fs::path& file) {
    libraryError.clear();
    AVFormatContext* format = nullptr;
    if (const int result = avformat_open_input(&format, file.c_str(), nullptr, nullptr); result < 0)
        return "cannot open the container: " + AvError(result);
    std::string why;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int index = -1;
    if (const int result = avformat_find_stream_info(format, nullptr); result < 0) {
        why = "no stream information: " + AvError(result);
    } else if (index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0); index < 0) {
        why = "no video stream";
    } else if (avformat_index_get_entries_count(format->streams[index]) <= 0) {
        why = "no index (no sample table or cues)";
    }
    if (why.empty()) {
        const AVCodecParameters* parameters = format->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (!codec || avcodec_parameters_to_context(codec, parameters) < 0) {
            why = std::string("no decoder for ") + avcodec_get_name(parameters->codec_id);
        } else {
            codec->err_recognition |= AV_EF_EXPLODE;  // a damaged packet is an error, not a concealed picture
            if (const int result = avcodec_open2(codec, decoder, nullptr); result < 0)
                why = "cannot open the decoder: " + AvError(result);
        }
    }
    long packets = 0, frames = 0;
    const auto drain = [&] {
        while (why.empty()) {
            const int result = avcodec_receive_frame(codec, frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
            if (result < 0) {
                why = "frame " + std::to_string(frames) + " does not decode: " + AvError(result);
            } else if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
                why = "frame " + std::to_string(frames) + " is damaged";
            } else {
                ++frames;
            }
        }
    };
    while (why.empty()) {
        const int result = av_read_frame(format, packet);
        if (result == AVERROR_EOF) break;
        if (result < 0) {
            why = "packet " + std::to_string(packets) + " cannot be read: " + AvError(result);
            break;
        }
        if (packet->stream_index == index) {
            ++packets;
            if (const int sent = avcodec_send_packet(codec, packet); sent < 0)
                why = "packet " + std::to_string(packets - 1) + " does not decode: " + AvError(sent);
            drain();
        }
        av_packet_unref(packet);
    }
    if (why.empty()) {
        avcodec_send_packet(codec, nullptr);
        drain();
    }
    if (why.empty() && frames == 0) why = "no frame decodes";
    // MP4's index is its sample table: one entry for each packet in the file.
    const long listed = index >= 0 ? avformat_index_get_entries_count(format->streams[index]) : 0;
    if (why.empty() && std::string(format->iformat->name).find("mp4") != std::string::npos && packets != listed)
        why = "the index lists " + std::to_string(listed) + " samples, the file holds " + std::to_string(packets);
    if (why.empty() && !libraryError.empty()) why = "FFmpeg reports: " + libraryError;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return why;
}

std::string CheckGif(const fs::path& file) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
    if (!gif) return std::string("cannot open: ") + GifErrorString(error);
    std::string why;
    if (DGifSlurp(gif) != GIF_OK) {  // reads every image up to the trailer
        why = std::string("does not decode: ") + GifErrorString(gif->Error);
    } else if (gif->ImageCount < 1) {
        why = "no image";
    }
    DGifCloseFile(gif, &error);
    if (!why.empty()) return why;
    // Nothing after the trailer either.
    std::ifstream in(file, std::ios::binary);
    in.seekg(-1, std::ios::end);
    if (in.get() != 0x3B) return "the last byte is not the trailer";
    return {};
}

struct PngMessage {
    char text[200] = {};
};

void OnPngProblem(png_structp png, png_const_charp message) {
    auto* said = static_cast<PngMessage*>(png_get_error_ptr(png));
    std::snprintf(said->text, sizeof said->text, "%s", message);
    png_longjmp(png, 1);
}

// Every row and every chunk to the end (png_read_png reads up to IEND and checks each CRC).
// Plain C within setjmp's reach: nothing here has a destructor to skip.
bool ReadWholePng(std::FILE* in, PngMessage& said) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &said, OnPngProblem, OnPngProblem);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        std::snprintf(said.text, sizeof said.text, "out of memory");
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    const bool rows = png_get_image_width(png, info) > 0 && png_get_image_height(png, info) > 0;
    if (!rows) std::snprintf(said.text, sizeof said.text, "no rows");
    png_destroy_read_struct(&png, &info, nullptr);
    return rows;
}

std::string CheckPng(const fs::path& file) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return "cannot open";
    PngMessage said;
    const bool whole = ReadWholePng(in, said);
    std::fclose(in);
    return whole ? std::string() : "does not decode: " + std::string(said.text);
}

std::string Check(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return "no such file";
    if (fs::file_size(file, error) == 0) return "empty";
    const std::string kind = file.extension().string();
    if (kind == ".mp4" || kind == ".webm") return CheckVideo(file);
    if (kind == ".gif") return CheckGif(file);
    if (kind == ".png") return CheckPng(file);
    return "not a kind this checks (.mp4, .webm, .gif, .png)";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: decode_check FILE...  (MP4, WebM, GIF, PNG)\n";
        return 2;
    }
    av_log_set_level(AV_LOG_ERROR);
    av_log_set_callback(OnLibraryLog);  // kept as a reason, not printed
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        if (const std::string why = Check(argv[i]); !why.empty()) {
            std::cout << argv[i] << ": " << why << '\n';
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
