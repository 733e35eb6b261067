// ftp_codes.h -- the FTP client's result codes and their fixed texts.
#pragma once

// Every FTP call returns 0 (or a socket) on success and one of these on failure.
enum FtpCode : int {
  FTP_OK = 0,
  FTP_BAD_RESPONSE = -1,       // a 4xx/5xx reply other than 550, or no reply at all
  FTP_IO_ERROR = -2,           // a command not sent whole, or the peer gone mid-reply
  FTP_TIMEOUT = -3,            // a data connection silent for too long
  FTP_BAD_ADDRESS = -4,        // a dotted address that is not IPv4
  FTP_UNKNOWN_HOST = -5,       // a host name the resolver does not know
  FTP_CONNECT_FAILED = -6,
  FTP_LOCAL_FILE = -7,         // kept for its text; nothing returns it
  FTP_PASSIVE_FAILED = -8,     // a passive reply without a usable address
  FTP_DATA_CONNECT_FAILED = -9,
  FTP_NOT_FOUND = -10,         // 550, or an empty listing of one file
  FTP_NO_SIZE = -11,           // a listing line without a size that fits
  FTP_NO_MEMORY = -12,         // a transfer thread could not be started
  FTP_WAIT_FAILED = -100,      // waiting for data on a connection failed
};

// The constant text of a code; any code outside the table gives the text of
// FTP_WAIT_FAILED.
const char* ftpStrerror(int code);
