/*
 * Turns a fatal signal into a text report that a second process shows. InstallErrorReport copies
 * the program and its arguments into fixed buffers and registers one handler for the signals in
 * kSignals. On a fault ShowErrorReport lets FillContext read the registers, has FormatErrorReport
 * write the text into g_report, and starts a child that runs the program with that text. The
 * static buffers link the two halves, so they must be filled before the first fault.
 */
#include "gui/error_report.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kSignals[] = {SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGSYS};

// Everything the handler needs, prepared before any fault.
char g_program[4096];
char g_arg1[256];
char g_arg2[256];
char g_report[4096];
char g_alt_stack[64 * 1024];

// Appends `text` to the buffer without overflowing it.
struct Writer {
  char* buf;
  size_t size;
  size_t len = 0;
  // One byte is kept for the terminator: a buffer of 10 takes 9 characters and the rest of the
  // text is dropped.
  void Put(const char* text) {
    while (*text != '\0' && len + 1 < size) buf[len++] = *text++;
    buf[len] = '\0';
  }
  void PutNumber(int64_t value) {
    char digits[24];
    int n = 0;
    // Negating in unsigned arithmetic also works for the lowest int64_t, whose positive value does
    // not fit the signed type. The digits come out lowest first and are reversed below: -42 is
    // collected as "24-".
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    Put(out);
  }
};

// On x86-64 the values keep their full width; on i386 they are sign-extended from 32 bits. On
// other processors only the names and the target address are set, so the registers and the code
// address show as 0.
void FillContext(FaultInfo* f, const siginfo_t* info, const void* context) {
  f->target_address = static_cast<int64_t>(reinterpret_cast<intptr_t>(info->si_addr));
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  const greg_t* r = uc->uc_mcontext.gregs;
  static const char* const names[8] = {"RAX", "RBX", "RCX", "RDX", "RBP", "RSI", "RDI", "RSP"};
  const int regs[8] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RBP, REG_RSI, REG_RDI, REG_RSP};
  for (int i = 0; i < 8; ++i) {
    f->register_names[i] = names[i];
    f->registers[i] = static_cast<int64_t>(r[regs[i]]);
  }
  f->code_address = static_cast<int64_t>(r[REG_RIP]);
#elif defined(__i386__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  const greg_t* r = uc->uc_mcontext.gregs;
  static const char* const names[8] = {"EAX", "EBX", "ECX", "EDX", "EBP", "ESI", "EDI", "ESP"};
  const int regs[8] = {REG_EAX, REG_EBX, REG_ECX, REG_EDX, REG_EBP, REG_ESI, REG_EDI, REG_ESP};
  for (int i = 0; i < 8; ++i) {
    f->register_names[i] = names[i];
    f->registers[i] = static_cast<int32_t>(r[regs[i]]);
  }
  f->code_address = static_cast<int32_t>(r[REG_EIP]);
  f->target_address = static_cast<int32_t>(f->target_address);
  f->registers_32bit = true;
#else
  (void)context;
  static const char* const names[8] = {"EAX", "EBX", "ECX", "EDX", "EBP", "ESI", "EDI", "ESP"};
  for (int i = 0; i < 8; ++i) f->register_names[i] = names[i];
#endif
}

void ShowErrorReport(int code, siginfo_t* info, void* context) {
  // A second fault from here on ends the program at once.
  for (int s : kSignals) signal(s, SIG_DFL);
  FaultInfo fault;
  fault.code = code;
  FillContext(&fault, info, context);
  FormatErrorReport(fault, g_report, sizeof(g_report));

  // fork() runs atfork handlers, which a signal context cannot afford; the
  // raw system call does not.
#if defined(SYS_fork)
  pid_t pid = static_cast<pid_t>(syscall(SYS_fork));
#else
  pid_t pid = fork();
#endif
  if (pid == 0) {
    char* argv[5];
    int n = 0;
    argv[n++] = g_program;
    // An empty argument is left out instead of being passed as an empty string, so the report
    // directly follows the last argument in use.
    if (g_arg1[0] != '\0') argv[n++] = g_arg1;
    if (g_arg2[0] != '\0') argv[n++] = g_arg2;
    argv[n++] = g_report;
    argv[n] = nullptr;
    execve(g_program, argv, environ);
    // Reached only when execve fails. _exit ends the child without running the exit handlers it
    // inherited, which belong to the parent.
    _exit(0);
  }
  if (pid > 0) {
    int status;
    // A wait broken off by another signal is repeated; any other error ends the loop.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The normal end, so that an open preferences file is written back.
  exit(0);
}

// A longer text is cut to size - 1 bytes, so the handler's arguments hold at most 255 characters.
// `size` must not be 0, or size - 1 would wrap around.
void CopyInto(char* dst, size_t size, const std::string& src) {
  size_t n = src.size() < size - 1 ? src.size() : size - 1;
  memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

// The codes are Linux signal numbers as x86 has them and match kSignals; a signal added there
// needs its text here.
const char* ErrorMessageFor(int code) {
  switch (code) {
    case 4: return "Illegal instruction";
    case 5: return "Trace trap";
    case 6: return "Abort signal";
    case 7: return "BUS Error";
    case 8: return "Floating-point exception";
    case 11: return "Segmentation violation";
    case 31: return "Bad system call";
    default: return "Unknown error code";
  }
}

size_t FormatErrorReport(const FaultInfo& f, char* buffer, size_t size) {
  Writer w{buffer, size};
  if (size > 0) buffer[0] = '\0';
  // With the 32-bit flag the low 32 bits are shown as signed, even if the caller stored them
  // zero-extended: 0x80000000 prints as -2147483648.
  auto number = [&](int64_t v) { w.PutNumber(f.registers_32bit ? static_cast<int32_t>(v) : v); };
  w.Put("A program error was detected:\r");
  w.Put("\r");
  w.Put("Error Message:   ");
  w.Put(ErrorMessageFor(f.code));
  w.Put("\r");
  w.Put("Error Code:      ");
  w.PutNumber(f.code);
  w.Put("\r");
  w.Put("Code Address:    ");
  number(f.code_address);
  w.Put("\r");
  // Only a segmentation violation prints the address; a signal that was sent, as by abort, carries
  // no fault address.
  if (f.code == 11) {
    w.Put("Target Address:  ");
    number(f.target_address);
    w.Put("\r");
  }
  w.Put("Sourcecode line: Enable OnError lines support to get code line information.\r");
  w.Put("\r");
  w.Put("Register content:\r");
  for (int i = 0; i < 8; ++i) {
    w.Put(f.register_names[i] != nullptr ? f.register_names[i] : "?");
    w.Put(" = ");
    number(f.registers[i]);
    w.Put("\r");
  }
  return w.len;
}

void InstallErrorReport(const std::string& show_program, const std::string& show_arg1,
                        const std::string& show_arg2) {
  CopyInto(g_program, sizeof(g_program), show_program);
  CopyInto(g_arg1, sizeof(g_arg1), show_arg1);
  CopyInto(g_arg2, sizeof(g_arg2), show_arg2);
  // A stack overflow must still reach the handler.
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof(g_alt_stack);
  sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_sigaction = [](int sig, siginfo_t* info, void* context) { ShowErrorReport(sig, info, context); };
  // SA_SIGINFO selects the three-argument handler, which FillContext needs for the address and the
  // registers. SA_ONSTACK runs it on g_alt_stack, as an overflowed stack has no room left for it.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}
