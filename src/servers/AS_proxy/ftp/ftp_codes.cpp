// ftp_codes.cpp -- texts of the FTP client's result codes.
#include "ftp_codes.h"

// Each code maps to a string literal, so the pointer stays valid for the whole program and is
// never freed. FTP_OK, FTP_WAIT_FAILED and any value not named below, such as a socket number, all
// fall to the default text.
const char* ftpStrerror(int code) {
  switch (code) {
    case FTP_BAD_RESPONSE: return "Bad FTP server response. Wrong password ?";
    case FTP_IO_ERROR: return "FTP IO error";
    case FTP_TIMEOUT: return "FTP server timeout";
    case FTP_BAD_ADDRESS: return "Unable to lookup FTP server host address";
    case FTP_UNKNOWN_HOST: return "Unable to lookup FTP server host name";
    case FTP_CONNECT_FAILED: return "Failed to connect to FTP server";
    case FTP_LOCAL_FILE: return "IO error to local file";
    case FTP_PASSIVE_FAILED: return "Error setting remote server to passive mode";
    case FTP_DATA_CONNECT_FAILED: return "Failed to establish data connection to FTP server";
    case FTP_NOT_FOUND: return "File not found on server";
    case FTP_NO_SIZE: return "Cannot get file size.";
    case FTP_NO_MEMORY: return "Cannot allocate memory for operation.";
    default: return "FTP Unknown or unexpected error";
  }
}
