// The fake hub as a program, for tests that run other programs against it.
//   fake_hub_server REPO_ID COMMIT FOLDER REQUEST_LOG
// Serves every file of FOLDER (files over 10 kB as large files), prints
// "http://127.0.0.1:PORT" on one line, appends "METHOD PATH" per request to
// REQUEST_LOG, and runs until its standard input closes.
#include "fake_hub.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: fake_hub_server REPO_ID COMMIT FOLDER REQUEST_LOG\n";
        return 2;
    }
    namespace fs = std::filesystem;
    std::map<std::string, fakes::FakeHub::File> files;
    for (const auto& e : fs::recursive_directory_iterator(argv[3])) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::string content = ss.str();
        bool large = content.size() > 10240;
        files[fs::relative(e.path(), argv[3]).string()] = {std::move(content), large};
    }
    fakes::FakeHub hub;
    hub.add_repo(argv[1], argv[2], std::move(files));
    std::cout << hub.endpoint() << std::endl;
    std::string line;
    std::size_t written = 0;
    std::atomic<bool> done{false};
    std::thread logger([&] {
        while (!done) {
            auto reqs = hub.requests();
            if (reqs.size() > written) {
                std::ofstream log(argv[4], std::ios::app);
                for (; written < reqs.size(); ++written) log << reqs[written].method << " " << reqs[written].path << "\n";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    while (std::getline(std::cin, line)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    logger.join();
    return 0;
}
