import assert from "node:assert/strict";

// A bridge whose calls answer only when the test says so, in any order.
export function heldBridge() {
  const calls = [];
  globalThis.window = {
    __VARNIS__: {
      invoke(command, args) {
        return new Promise((resolve, reject) => calls.push({ command, args, resolve, reject }));
      },
    },
  };
  const take = (command) => {
    const index = calls.findIndex((call) => call.command === command);
    assert.notEqual(index, -1, `no pending ${command}`);
    return calls.splice(index, 1)[0];
  };
  return { calls, take };
}

export const settle = () => new Promise((resolve) => setImmediate(resolve));
