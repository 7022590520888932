/*
 * Binds the output options of the command line to the fields of one OutputOptions. Folders, files
 * and the frame step are written straight into their field, while text with a form of its own goes
 * through a callback that parses it. CLI11 runs an option's checks before its callback, so a
 * malformed value ends the parse with the check's message, and the callbacks can use the parsed
 * result without testing it.
 */
#include "output_options.h"

#include <string>
#include <vector>

#include "command_line.h"
#include "trendora/host/shown_text.h"
#include "trendora/text_tools.h"

namespace trendora::app {

// The fields are filled during app.parse, not here, through references, so `options` must outlive
// the parse. A field whose option is not given keeps the value it came with.
void AddOutputOptions(CLI::App& app, OutputOptions& options) {
    app.add_option_function<std::string>(
           "--size",
           [&options](const std::string& text) {
               // The check has already parsed this same text, so `size` holds a pair: 1280x720
               // gives width 1280 and height 720.
               const auto size = ParseSize(text);
               options.width = size->first;
               options.height = size->second;
           },
           "screen size WxH the plug-ins draw on (default 1920x1080); for a smaller picture use --scale")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseSize(text) ? std::string()
                                       : host::Quoted(text) + " is not a size WxH, each side 1 to 8192 (1920x1080)";
            },
            "WxH"));
    app.add_option("--png", options.pngFolder, "write drawn frames as DIR/frame-000123.png")->type_name("DIR");
    app.add_option("--svg", options.svgFolder, "write drawn frames as DIR/frame-000123.svg")->type_name("DIR");
    // The lower bound of 1 keeps zero out as a step; with 5, frames 0, 5 and 10 are written.
    app.add_option("--every", options.every, "with --png, --svg and --video: only every K-th frame (0, K, 2K, ...)")
        ->check(WholeNumber(1, 1'000'000))
        ->type_name("K");
    app.add_option("--gif", options.gifFile, "write the run as an animated GIF (about 20 frames a second)")
        ->type_name("FILE");
    app.add_option("--video", options.videoFile,
                   "write the run as a video: H.264 in MP4 (yuv420p) when FILE ends in .mp4, VP9 in WebM when it "
                   "ends in .webm")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Only the name is looked at, in either case of letters: RUN.MP4 passes, run.mov
                // does not.
                if (text::EndsWithIgnoringCase(text, ".mp4") || text::EndsWithIgnoringCase(text, ".webm"))
                    return std::string();
                return host::Quoted(text) +
                       " does not end in .mp4 (H.264) or .webm (VP9), the two kinds of video written";
            },
            ""))
        ->type_name("FILE");
    app.add_option_function<std::string>(
           "--crop",
           [&options](const std::string& text) {
               // The word graph sets the flag and leaves `crop` as it was, since that box is known
               // only once the plug-ins have drawn; 100,50,640x360 clears the flag and stores the
               // box.
               options.cropGraph = text == "graph";
               if (!options.cropGraph) options.crop = ParseCropBox(text);
           },
           "crop every picture to the plug-ins' drawing (graph: the box of all they draw in the first second "
           "after they begin, plus 16 pixels) or to the box X,Y,WxH")
        ->check(CLI::Validator(
            [](std::string& text) {
                return text == "graph" || ParseCropBox(text)
                           ? std::string()
                           : host::Quoted(text) + " is neither graph nor a box X,Y,WxH (100,50,640x360)";
            },
            "graph|X,Y,WxH"));
    app.add_option_function<std::string>(
           "--scale", [&options](const std::string& text) { options.scale = *ParseScale(text); },
           "scale every picture by F (0.25 to 2); the plug-ins still see the --size screen")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseScale(text) ? std::string() : host::Quoted(text) + " is not a scale from 0.25 to 2";
            },
            "F"));
    // The check admits just on and off, so whatever is not on here is off.
    app.add_option_function<std::string>(
           "--scene", [&options](const std::string& text) { options.scene = text == "on"; },
           "on (default): the pictures show the mini-map and the clock under the graphs; off: the plain backdrop")
        ->check(CLI::Validator(
            [](std::string& text) {
                return text == "on" || text == "off" ? std::string() : host::Quoted(text) + " is neither on nor off";
            },
            ""))
        ->type_name("on|off");
    app.add_option_function<std::vector<std::string>>(
           "--shot",
           [&options](const std::vector<std::string>& shots) {
               // The check runs on each value by itself, so every one parses here. With frames
               // counted from 0, 599:out/x.png is the 600th frame, the last that --frames 600
               // draws.
               for (const std::string& text : shots) options.shots.insert(*ParseShot(text));
           },
           "write frame N (counted from 0) as the PNG file FILE (repeatable)")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseShot(text) ? std::string()
                                       : host::Quoted(text) + " is not N:FILE (a frame and a PNG file: 599:out/x.png)";
            },
            "N:FILE"))
        ->type_name("N:FILE");
    app.add_option("--settings-png", options.settingsFolder,
                   "at the end, draw each settings page as DIR/settings-<page>.png")
        ->type_name("DIR");
}

}  // namespace trendora::app
