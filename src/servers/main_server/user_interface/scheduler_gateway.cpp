// scheduler_gateway.cpp -- the bandwidths from the video server's status.
#include "scheduler_gateway.h"

#include "gateway_binding.h"

sched::Bandwidth ask_bandwidth(const std::shared_ptr<Gateway>& gateway) {
  const VideoStatus s = ask_video_status(gateway);
  sched::Bandwidth out;
  out.ok = s.ok;
  out.total = s.total_bandwidth;
  out.current = s.current_bandwidth;
  return out;
}
