// MSMAdmin_i.cpp -- the administration servant: the users and the server
// access list are the accounts' (which write the banners), turned into the
// interface's sequences here; the time-out is the connection's.
#include "MSMAdmin_i.h"

#include "title.h"
#include "utils.h"

// server points at the gateway's connection member rather than holding the connection, so a
// reconnect that replaces the member is seen here at the next call.
MSMAdmin_i::MSMAdmin_i(_Playgate* const* server_member, Accounts& accounts_in)
    : server(server_member), accounts(accounts_in) {}

void MSMAdmin_i::setTimeout(const Playgate::TimeU& timeout) {
  title("setTimeout");
  const MsmTime t = Utils::timeU2msmTime(timeout);
  // The library's status is kept in the member before Utils::processStatus handles it.
  status = playgateSetTimeout(*server, t);
  Utils::processStatus(*server, status);
}

// Accounts does all checks of user and password; this servant only forwards.
void MSMAdmin_i::addUser(const char* user, const char* password) {
  accounts.addUser(user, password);
}

void MSMAdmin_i::delUser(const char* user) { accounts.delUser(user); }

void MSMAdmin_i::changePasswd(const char* user, const char* newPasswd) {
  accounts.changePasswd(user, newPasswd);
}

MSMAdmin::UserNameSeq* MSMAdmin_i::getUserList() {
  const std::vector<std::string> names = accounts.getUserList();
  // The _var owns the sequence until _retn hands it to the caller, so an exception while filling
  // it frees it.
  MSMAdmin::UserNameSeq_var result = new MSMAdmin::UserNameSeq;
  result->length(static_cast<CORBA::ULong>(names.size()));
  // Assigning a const char* to a string element of the sequence copies it, so the vector may go
  // away afterwards.
  for (CORBA::ULong i = 0; i < names.size(); ++i) result[i] = names[i].c_str();
  return result._retn();
}

void MSMAdmin_i::recoverPasswdFile() { accounts.recoverPasswdFile(); }

void MSMAdmin_i::setServerAccess(const MSMAdmin::AccessRightSeq& rights) {
  std::vector<pgfiles::AccessRight> request;
  for (CORBA::ULong i = 0; i < rights.length(); ++i)
    request.push_back({rights[i].name.in(), rights[i].access, static_cast<int>(rights[i].op)});
  accounts.setServerAccess(request);
}

MSMAdmin::AccessRightSeq* MSMAdmin_i::getServerAccess() {
  const std::vector<pgfiles::AccessRight> listed = accounts.getServerAccess();
  MSMAdmin::AccessRightSeq_var result = new MSMAdmin::AccessRightSeq;
  result->length(static_cast<CORBA::ULong>(listed.size()));
  for (CORBA::ULong i = 0; i < listed.size(); ++i) {
    result[i].name = listed[i].name.c_str();
    // The access value is narrowed to CORBA::Short for the interface.
    result[i].access = static_cast<CORBA::Short>(listed[i].access);
    // Every entry is answered as ACCESSOP_ADD, whatever op it was set with.
    result[i].op = MSMAdmin::ACCESSOP_ADD;
  }
  return result._retn();
}

void MSMAdmin_i::recoverAccessFile() { accounts.recoverAccessFile(); }
