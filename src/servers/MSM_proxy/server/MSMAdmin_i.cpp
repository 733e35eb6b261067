// MSMAdmin_i.cpp -- the administration servant: the gateway's users and its
// server access list live in files of their own (the files module), whose
// outcomes become Reject here.
#include "MSMAdmin_i.h"

#include "MSMClient_i.h"
#include "title.h"
#include "trace.h"
#include "utils.h"

#include <ctime>

namespace {

void pass_on(const pgfiles::Outcome& outcome) {
  if (!outcome.ok())
    Utils::reject(static_cast<Playgate::RejectType>(outcome.code), outcome.reason);
}

void trace_file_line(const std::string& line) { trace(line); }

}  // namespace

MSMAdmin_i::MSMAdmin_i(_Playgate* const* server_member, const std::string& acl_file,
                       const std::string& passwd_file)
    : serverAclFileName(acl_file),
      passwdFileName(passwd_file),
      server(server_member),
      passwords(passwd_file, trace_file_line, pgfiles::system_user_known),
      access(acl_file, trace_file_line, pgfiles::system_user_known) {}

void MSMAdmin_i::setTimeout(const Playgate::TimeU& timeout) {
  title("setTimeout");
  const MsmTime t = Utils::timeU2msmTime(timeout);
  status = playgateSetTimeout(*server, t);
  Utils::processStatus(*server, status);
}

void MSMAdmin_i::addUser(const char* user, const char* password) {
  title("addUser");
  pass_on(passwords.add_user(user, password));
}

void MSMAdmin_i::delUser(const char* user) {
  title("delUser");
  pass_on(passwords.del_user(user));
}

void MSMAdmin_i::changePasswd(const char* user, const char* newPasswd) {
  title("changePasswd");
  pass_on(passwords.change_password(user, newPasswd));
}

MSMAdmin::UserNameSeq* MSMAdmin_i::getUserList() {
  title("getUserList");
  std::vector<std::string> names;
  pass_on(passwords.user_list(names));
  MSMAdmin::UserNameSeq_var result = new MSMAdmin::UserNameSeq;
  result->length(static_cast<CORBA::ULong>(names.size()));
  for (CORBA::ULong i = 0; i < names.size(); ++i) result[i] = names[i].c_str();
  return result._retn();
}

void MSMAdmin_i::recoverPasswdFile() {
  title("recoverPasswdFile");
  pass_on(passwords.recover());
}

void MSMAdmin_i::setServerAccess(const MSMAdmin::AccessRightSeq& rights) {
  title("setServerAccess");
  std::vector<pgfiles::AccessRight> request;
  for (CORBA::ULong i = 0; i < rights.length(); ++i)
    request.push_back({rights[i].name.in(), rights[i].access, static_cast<int>(rights[i].op)});
  pass_on(access.set(request, std::time(nullptr)));
}

MSMAdmin::AccessRightSeq* MSMAdmin_i::getServerAccess() {
  title("getServerAccess");
  std::vector<pgfiles::AccessRight> listed;
  pass_on(access.get(listed));
  MSMAdmin::AccessRightSeq_var result = new MSMAdmin::AccessRightSeq;
  result->length(static_cast<CORBA::ULong>(listed.size()));
  for (CORBA::ULong i = 0; i < listed.size(); ++i) {
    result[i].name = listed[i].name.c_str();
    result[i].access = static_cast<CORBA::Short>(listed[i].access);
    result[i].op = MSMAdmin::ACCESSOP_ADD;
  }
  return result._retn();
}

void MSMAdmin_i::recoverAccessFile() { pass_on(access.recover()); }

bool MSMAdmin_i::authorize(const char* user, const char* password) {
  bool guest = false;
  pass_on(passwords.authorize(user, password, guest));
  return !guest;
}

void MSMAdmin_i::checkServerACL(const MSMClient_i& client, short right) {
  pass_on(access.check(client.name, right));
}
