#pragma once
// A Beast body that sends an open file, or a part of it (a byte range), in
// pieces of 64 KB. Beast's own file body reads 4 KB at a time, and every
// piece costs the connection one more write: a small style sheet took three.
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/optional.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace platform {

struct PieceFileBody {
  struct value_type {
    boost::beast::http::file_body::value_type file; // open
    std::uint64_t first = 0; // where the part begins
    std::uint64_t size = 0;  // bytes sent from there
  };

  static std::uint64_t size(const value_type& body) { return body.size; }

  class writer {
  public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, value_type& body)
        : body_(body), remain_(body.size) {}

    void init(boost::beast::error_code& ec) {
      body_.file.file().seek(body_.first, ec);
      if (ec) return;
      // Uninitialised, and no larger than the file: the answer's cost stays with its size.
      piece_ = std::make_unique_for_overwrite<char[]>(
          static_cast<std::size_t>(std::min<std::uint64_t>(remain_, kPieceSize)));
      ec = {};
    }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, kPieceSize));
      if (wanted == 0) return boost::none;
      const std::size_t read = body_.file.file().read(piece_.get(), wanted, ec);
      if (ec) return boost::none;
      if (read == 0) { // the file shrank while it was being sent
        ec = boost::beast::http::error::short_read;
        return boost::none;
      }
      remain_ -= read;
      return std::make_pair(const_buffers_type(piece_.get(), read), remain_ > 0);
    }

  private:
    static constexpr std::size_t kPieceSize = 64 * 1024;
    value_type& body_;
    std::uint64_t remain_;
    std::unique_ptr<char[]> piece_;
  };
};

} // namespace platform
