#include "pc/host/sample_sink.h"

namespace pc {

SampleSink::~SampleSink() = default;

}  // namespace pc
