// request_records.h -- the save-file records of play requests: one record
// per request, and a movie's "{ registration_list" of them.
#pragma once

#include "request.h"
#include "save_format.h"
#include "storage_server.h"

#include <memory>
#include <string>
#include <vector>

class movie;

// One level deeper: id, request time, play time (save-file seconds, "-1"
// for none), requester, chosen server or "not chosen", fixed flag, the
// priority's base, time weight and spare; then one empty line.
void write_request(SaveWriter& w, const Request& r);
// Fills r; a chosen server that is not registered gives none, silently.
bool read_request(SaveReader& r, Request& out, const ServerRegistry& servers);

// The list of m's requests in play-time order.
void write_registration_list(SaveWriter& w, const RequestQueue& q, const movie& m);
// The list of these requests, already in play-time order.
void write_registration_list(SaveWriter& w, const std::vector<Request*>& requests);
// Reads the list's records, none queued yet. False when the list breaks
// the grammar; out then holds the records read whole before the fault.
bool read_request_records(SaveReader& r, const ServerRegistry& servers,
                          std::vector<std::unique_ptr<Request>>& out);
// Appends read requests to the queue with m as their movie, in their order.
// A request without a request or play time is dropped, and one whose id is
// taken (or out of range) gets the lowest free id; each with a message in
// notes.
void queue_loaded_requests(RequestQueue& q, movie& m, std::vector<std::unique_ptr<Request>> requests,
                           std::vector<std::string>& notes);
// Both: reads the list and queues what was read whole (also on a fault,
// when it returns false).
bool read_registration_list(SaveReader& r, RequestQueue& q, movie& m,
                            const ServerRegistry& servers, std::vector<std::string>& notes);
