// Test tool: prints the voice-activity probabilities of a raw float32 16 kHz
// file, or compares them with a reference list (one probability per line).
//   vad_tool probs MODEL RAW
//   vad_tool compare MODEL RAW REFERENCE TOLERANCE
#include "engine/whisper/vad.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: vad_tool probs|compare MODEL RAW [REFERENCE TOLERANCE]\n";
        return 2;
    }
    std::string mode = argv[1];
    auto model = whisper::vad::SileroModel::load(argv[2]);
    std::ifstream in(argv[3], std::ios::binary);
    std::vector<float> audio;
    float v;
    while (in.read(reinterpret_cast<char*>(&v), sizeof v)) audio.push_back(v);
    auto probs = model.probabilities(audio);
    if (mode == "probs") {
        for (float p : probs) std::printf("%.7f\n", p);
        return 0;
    }
    if (mode != "compare" || argc < 6) return 2;
    std::ifstream ref(argv[4]);
    std::vector<double> expect;
    double d;
    while (ref >> d) expect.push_back(d);
    if (expect.size() != probs.size()) {
        std::cerr << "window count differs: ours " << probs.size() << ", reference " << expect.size() << "\n";
        return 1;
    }
    double tol = std::atof(argv[5]), worst = 0;
    std::size_t at = 0, speech = 0;
    for (std::size_t i = 0; i < probs.size(); ++i) {
        double diff = std::fabs(probs[i] - expect[i]);
        if (diff > worst) { worst = diff; at = i; }
        if (expect[i] > 0.5) ++speech;
    }
    std::printf("%zu windows, %zu with speech in the reference, largest difference %.3g at window %zu\n",
                probs.size(), speech, worst, at);
    if (speech == 0) {
        std::cerr << "the fixture has no speech: the comparison would prove little\n";
        return 1;
    }
    return worst <= tol ? 0 : 1;
}
