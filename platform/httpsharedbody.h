#pragma once
// A Beast body that sends bytes shared with others (a cached file), or a
// part of them (a byte range), in one piece, keeping them alive until the
// answer is out.
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace platform {

struct SharedBytesBody {
  struct value_type {
    std::shared_ptr<const std::string> bytes;
    std::size_t first = 0; // where the part begins
    std::size_t size = 0;  // bytes sent from there
  };

  static std::uint64_t size(const value_type& body) { return body.size; }

  class writer {
  public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(boost::beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (sent_ || body_.size == 0) return boost::none;
      sent_ = true;
      return std::make_pair(const_buffers_type(body_.bytes->data() + body_.first, body_.size), false);
    }

  private:
    const value_type& body_;
    bool sent_ = false;
  };
};

} // namespace platform
