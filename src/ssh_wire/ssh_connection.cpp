#include "ssh_wire/ssh_connection.h"

#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "core/error_text.h"
#include "core/log.h"
#include "ssh_wire/known_hosts.h"

namespace orvane::ssh_wire {

using console::Symbol;

namespace {
constexpr console::Tag kSshConnect{"ssh_connect", console::Stream::Out};

void close_on_exec(socket_t fd) {
  if (fd == SSH_INVALID_SOCKET) return;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}
}  // namespace

void SessionDeleter::operator()(ssh_session s) const {
  ssh_free(s);
}

void KeyDeleter::operator()(ssh_key k) const {
  ssh_key_free(k);
}

// ---- opening and authentication (caller's thread, before start) ----------------

Result<std::shared_ptr<Connection>> Connection::open(const ConnectOptions& options) {
  auto conn = std::make_shared<Connection>(Private{});
  conn->session_.reset(ssh_new());
  ssh_session s = conn->session_.get();
  if (!s) return fail(AppError::text("could not create an SSH session"));
  conn->inactivity_timeout_ = options.inactivity_timeout;
  conn->timeout_ = options.timeout;
  conn->keepalive_interval_ = options.keepalive_interval;
  conn->keepalive_timeout_ = options.keepalive_timeout;
  conn->slots_ = std::make_shared<SessionSlots>(options.max_sessions);

  int no = 0;
  // Small packets (an SFTP request, a keystroke) go out at once: waiting for
  // the peer's delayed acknowledgement stalls a pipelined transfer 40 ms
  // at a time.
  int yes = 1;
  unsigned int port = options.port;
  long timeout = static_cast<long>(options.timeout.count());  // the login's blocking calls
  std::string user_known =
      options.user_known_hosts ? options.user_known_hosts->string() : "/dev/null";
  // The connection is exactly what the saved server says: no ~/.ssh/config.
  if (ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOST, options.host.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_NODELAY, &yes) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_USER, options.user.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, options.app_known_hosts.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, user_known.c_str()) != SSH_OK) {
    return fail(AppError::text(conn->error_text()));
  }
  // libssh makes its socket without close-on-exec; a child started meanwhile
  // (a new web process) would keep the connection open for as long as it
  // lives. The first step reported comes right after the socket is made.
  conn->session_callbacks_ = std::make_unique<ssh_callbacks_struct>();
  conn->session_callbacks_->userdata = s;
  conn->session_callbacks_->connect_status_function = [](void* session, float) {
    close_on_exec(ssh_get_fd(static_cast<ssh_session>(session)));
  };
  ssh_callbacks_init(conn->session_callbacks_.get());
  ssh_set_callbacks(s, conn->session_callbacks_.get());
  const int connected = ssh_connect(s);
  close_on_exec(ssh_get_fd(s));
  if (connected != SSH_OK) return fail(AppError::text(conn->error_text()));

  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
      return fail(AppError::text("the host key of " + quote_for_error(options.host) + ":" +
                                 std::to_string(options.port) +
                                 " has changed; it does not match the recorded key"));
    case SSH_KNOWN_HOSTS_OTHER:
      return fail(AppError::text("the host key of " + quote_for_error(options.host) + ":" +
                                 std::to_string(options.port) +
                                 " is of another type than the recorded key"));
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      // Trusted on first use, and recorded so a changed key is caught next time.
      if (auto first_use = prepare_first_use(options); !first_use) return fail(first_use.error());
      if (ssh_session_update_known_hosts(s) != SSH_OK) {
        return fail(AppError::text(conn->error_text()));
      }
      console::line(kSshConnect, Symbol::Key,
                    "Recorded the host key of a new host: " + options.host + ":" +
                        std::to_string(options.port));
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      return fail(AppError::text(conn->error_text()));
  }
  return conn;
}

std::string Connection::error_text() const {
  const char* e = session_ ? ssh_get_error(session_.get()) : nullptr;
  // libssh keeps one error text a session: the refusal of our request for
  // an answer (`drive_global_request`) may have replaced the one of the
  // failure being reported, which was a refusal too.
  if (e && std::string_view(e).starts_with("Global request cancel-tcpip-forward")) {
    return "the server refused the request";
  }
  return e && *e ? e : "unknown SSH error";
}

std::optional<std::string> Connection::login_failure(int rc) const {
  if (rc == SSH_AUTH_ERROR) return error_text();
  // Blocking libssh calls give up after the session's time-out with "again".
  if (rc == SSH_AUTH_AGAIN) {
    return "the server did not answer within " + std::to_string(timeout_.count()) + " s";
  }
  return std::nullopt;
}

Result<void> Connection::authenticate_password(const std::string& password) {
  int rc = ssh_userauth_password(session_.get(), nullptr, password.c_str());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  return fail(AppError::text("the server refused the password"));
}

Result<void> Connection::authenticate_key(const UniqueKey& key) {
  // libssh picks an RSA key's signature type from the server-sig-algs the
  // server announces after the key exchange; until it has read them it falls
  // back to SHA-1, which it refuses itself, and the server never sees the
  // key. Asking for the server's methods first reads that announcement.
  int rc = ssh_userauth_none(session_.get(), nullptr);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  rc = ssh_userauth_publickey(session_.get(), nullptr, key.get());
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (auto e = login_failure(rc)) return fail(AppError::text(std::move(*e)));
  const char* reason = rc == SSH_AUTH_DENIED ? ssh_get_error(session_.get()) : nullptr;
  if (reason && *reason) return fail(AppError::text("the key was refused: " + std::string(reason)));
  return fail(AppError::text("the server refused the key"));
}

Result<UniqueKey> decode_private_key(const std::string& text) {
  ssh_key raw = nullptr;
  if (ssh_pki_import_privkey_base64(text.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK ||
      !raw) {
    return fail(AppError::text("the key is not a readable private key, or it needs a passphrase"));
  }
  return UniqueKey(raw);
}

}  // namespace orvane::ssh_wire
