// The cases' results on the host, one a line, for the route's run on the bed to be held to.
#include <cstdint>
#include <cstdio>

extern "C" {
extern uint16_t route_results[1024];
extern uint16_t route_count;
void route_main();
}

int main() {
    route_main();
    for (unsigned i = 0; i < route_count; ++i) std::printf("%u\n", static_cast<unsigned>(route_results[i]));
    return 0;
}
