// What the host's backdrop shows of the game: the arena seen from above with the ball, every car the
// session knows and the match clock. Plain data, filled by the game session once per frame and drawn
// by the image outputs and the live view alike; the plug-ins never see it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trendora::support {

struct ScenePoint {
    float x = 0;  // uu, the game's world coordinates
    float y = 0;
    float z = 0;
};

struct SceneCar {
    std::string name;               // the player's name, empty when unknown
    int team = -1;                  // 0 blue, 1 orange, -1 unknown (no team colours then)
    bool local = false;             // the car the plug-ins read as the player's
    bool present = true;            // false while demolished or absent
    ScenePoint location;            // uu
    float yaw = 0;                  // rad
    std::vector<ScenePoint> trail;  // the last second of locations, oldest first
};

struct SceneState {
    double time = 0;                    // s of session time (recording time when playing a recording)
    std::optional<double> clock;        // match clock in seconds left, when the session has one
    std::string mode;                   // what is playing: "freeplay", "recording", ...
    bool paused = false;                // nothing moves
    bool seeking = false;               // a jump in the recording is under way
    bool ballPresent = true;            // false while the session has no ball
    ScenePoint ball;                    // uu
    std::vector<ScenePoint> ballTrail;  // the last second, oldest first
    std::vector<SceneCar> cars;         // every car, the local one included
};

}  // namespace trendora::support
