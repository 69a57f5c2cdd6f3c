/**
 * Sends typed text one call at a time. Each call is a task of its own in the
 * back end, so two calls in flight could reach the session in either order;
 * text typed while one is under way waits and goes in the next call, joined.
 */
export function orderedSender(send: (text: string) => Promise<unknown>, onError: (e: unknown) => void = () => {}): (text: string) => void {
  let waiting = "";
  let busy = false;
  const flush = () => {
    if (busy || !waiting) return;
    const text = waiting;
    waiting = "";
    busy = true;
    void send(text)
      .catch(onError)
      .finally(() => {
        busy = false;
        flush();
      });
  };
  return (text: string) => {
    waiting += text;
    flush();
  };
}
