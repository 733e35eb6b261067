// stranger_archive.h -- an archive gateway served by the test process: a
// stranger's AS_proxy, bound under a name that stands for another gateway.
// It answers as a working gateway would, so that whoever takes it for the
// archive goes on: its store_file reads the whole file from the sender and
// reports success through the latch, its file status tells the size it
// read, and its deletion takes its file away. It counts what it is asked.
#pragma once

#include "AS_proxy.hh"
#include "bed.h"
#include "broker.h"
#include "gateway.h"
#include "lock_manager.hh"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ms {

class StrangerArchive {
 public:
  std::atomic<int> stores{0}, deletions{0}, clients{0};

  StrangerArchive() : entry_(new Entry(*this)) {
    bed::orb();
    ref_ = broker::activate(broker::root_poa(), entry_);
  }
  ~StrangerArchive() {
    broker::deactivate(broker::root_poa(), entry_);
    std::vector<std::thread> readers;
    {
      std::lock_guard<std::mutex> g(m_);
      readers.swap(readers_);
    }
    for (auto& t : readers) t.join();
  }
  StrangerArchive(const StrangerArchive&) = delete;
  StrangerArchive& operator=(const StrangerArchive&) = delete;

  // Binds (or rebinds) it under a one-component name.
  void bind(bed::NameServer& names, const std::string& id) {
    names.root()->rebind(bed::simple_name(id), ref_.in());
  }
  // The bytes its store of that name has read so far.
  std::size_t held(const std::string& name) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = files_.find(name);
    return it == files_.end() ? 0 : it->second;
  }

 private:
  // Reads everything the sender at ip:port sends, then reports success.
  void receive(lock_manager_ptr lm, const std::string& name, const std::string& ip, int port) {
    const int fd = bed::connect_from("127.0.0.1", ip, port, std::chrono::seconds(10));
    char buf[65536];
    for (ssize_t got; fd >= 0 && (got = ::recv(fd, buf, sizeof buf, 0)) > 0;) {
      std::lock_guard<std::mutex> g(m_);
      files_[name] += static_cast<std::size_t>(got);
    }
    if (fd >= 0) ::close(fd);
    try {
      lm->release(fd >= 0 ? lm_success : lm_failed);
    } catch (const CORBA::Exception&) {
    }
    CORBA::release(lm);
  }

  class Client : public POA_AS_proxy_client {
   public:
    explicit Client(StrangerArchive& s) : s_(s) {}
    AS_proxy_client::file_names* get_list_of_files() override {
      return new AS_proxy_client::file_names;
    }
    file_status* get_file_status(const char* name) override {
      std::lock_guard<std::mutex> g(s_.m_);
      auto it = s_.files_.find(name);
      if (it == s_.files_.end()) throw AS_proxy::AS_proxy_exception(-10, "No such file");
      auto* out = new file_status;
      out->Is_in_cache = 1;
      out->Size = static_cast<CORBA::Long>(it->second);
      out->Modify_date = CORBA::string_dup("");
      return out;
    }
    void delete_file(const char* name) override {
      ++s_.deletions;
      std::lock_guard<std::mutex> g(s_.m_);
      if (!s_.files_.erase(name)) throw AS_proxy::AS_proxy_exception(-10, "No such file");
    }
    void store_file(lock_manager_ptr lm, const char* name, const char* ip,
                    CORBA::UShort port) override {
      ++s_.stores;
      {
        std::lock_guard<std::mutex> g(s_.m_);
        s_.files_[name] = 0;
        s_.readers_.emplace_back(&StrangerArchive::receive, &s_, lock_manager::_duplicate(lm),
                                 std::string(name), std::string(ip), static_cast<int>(port));
      }
    }
#define KORU_REFUSED(SIG) \
  void SIG override { throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO); }
    KORU_REFUSED(rename_file(const char*, const char*))
    KORU_REFUSED(retrieve_file(lock_manager_ptr, const char*, const char*, CORBA::UShort))
    KORU_REFUSED(retrieve_file_out(lock_manager_ptr, const char*, CORBA::String_out,
                                   CORBA::UShort&))
    KORU_REFUSED(stage_file(const char*))
    KORU_REFUSED(stage_file_wait(const char*, CORBA::UShort))
#undef KORU_REFUSED

   private:
    StrangerArchive& s_;
  };

  class Entry : public POA_AS_proxy {
   public:
    explicit Entry(StrangerArchive& s) : s_(s) {}
    AS_proxy_client_ptr create_client() override {
      ++s_.clients;
      CORBA::Object_var obj = broker::activate(broker::root_poa(), new Client(s_));
      return AS_proxy_client::_narrow(obj.in());
    }
    void close_client(AS_proxy_client_ptr client) override {
      if (auto* c = broker::local_servant_as<Client>(broker::root_poa(), client)) {
        broker::deactivate(broker::root_poa(), c);
        c->_remove_ref();
      }
    }

   private:
    StrangerArchive& s_;
  };

  mutable std::mutex m_;
  std::map<std::string, std::size_t> files_;  // name -> bytes read
  std::vector<std::thread> readers_;
  Entry* entry_;
  CORBA::Object_var ref_;
};

}  // namespace ms
