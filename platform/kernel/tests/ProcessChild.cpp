// A child program for the process tests: --exit N ends with N; --report FILE writes its
// working folder and then each argument on a line of FILE and ends with 0; --sleep waits
// until it is killed.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--exit") return std::atoi(argv[2]);
    if (argc >= 3 && std::string(argv[1]) == "--report") {
        std::ofstream out(argv[2]);
        out << std::filesystem::current_path().string() << "\n";
        for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--sleep")
        for (;;) pause();
    return 99;
}
