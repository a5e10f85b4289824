// Errors of the MusicBrainz calls.
#pragma once

#include <stdexcept>
#include <string>

namespace MusicBrainz {

// The service could not be reached or refused the request. `HttpStatus` is 0 when no
// answer came (connection, time-out, cut-off transfer). A permanent error (the request
// itself is wrong: 400, 404) gives the same answer when sent again.
class WebServiceError : public std::runtime_error {
public:
    WebServiceError(const std::string& what, long httpStatus = 0)
        : std::runtime_error(what), m_httpStatus(httpStatus) {}
    long HttpStatus() const { return m_httpStatus; }
    bool IsPermanent() const { return m_httpStatus == 400 || m_httpStatus == 404; }

private:
    long m_httpStatus;
};

// The request was stopped by its caller before an answer came.
class RequestCancelled : public WebServiceError {
public:
    RequestCancelled() : WebServiceError("request cancelled") {}
};

// The service answered with something that is not a search result.
class ResponseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace MusicBrainz
