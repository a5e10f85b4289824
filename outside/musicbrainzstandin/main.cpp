// dezodu-musicbrainz-standin: answers the MusicBrainz recording search (ws/2) on 127.0.0.1
// for the tracks of a table, each found with the score 100; any other search finds nothing.
//
//   dezodu-musicbrainz-standin --tracks FILE [--port N]
//
// Prints "dezodu-musicbrainz-standin listening on http://127.0.0.1:PORT" once it serves, and
// serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>

#include "cli/CommandLine.h"
#include "outside/musicbrainzstandin/StandinTracks.h"
#include "platform/musicbrainz/tests/FakeMusicBrainz.h"

namespace {
constexpr const char* kProgram = "dezodu-musicbrainz-standin";
}

int main(int argc, char** argv) {
    std::string tracksFile;
    int port = 0;
    cli::CommandLine line(kProgram, {"--tracks FILE [--port N]"},
                          "Answers MusicBrainz recording searches (ws/2) on 127.0.0.1 for the tracks of FILE, so "
                          "that the music library identifies them without internet: point the setting "
                          "MusicBrainzServer at the address it prints.");
    line.Text("--tracks", "FILE",
              "the tracks: one a line, tab-separated recording id, artist, title and album (more fields are "
              "ignored; '#' starts a comment line)",
              tracksFile)
        .Integer("--port", "N", "the port to listen on (default 0: any free port)", port, 0, 65535, "a port")
        .Note("Exit status: 0 ended by SIGINT or SIGTERM, 1 the table or the port failed, 2 usage error.");
    if (auto code = line.Parse(argc, argv)) return *code;
    if (tracksFile.empty()) return line.UsageError("give --tracks FILE");

    // The signals are taken by sigwait below; the server's threads inherit the blocked set.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    try {
        const auto tracks = ReadStandinTracks(tracksFile);
        testing_support::FakeMusicBrainz service(port);
        for (const StandinTrack& track : tracks)
            for (const std::string& query : StandinQueries(track))
                service.Set(query, {200, testing_support::FakeMusicBrainz::Recordings({{track.id, 100}}), {}, false, 0});
        std::printf("%s listening on %s (%zu tracks)\n", kProgram, service.Address().c_str(), tracks.size());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return cli::kExitFailure;
    }
    return 0;
}
