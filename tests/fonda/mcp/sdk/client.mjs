// Drives the stdio test server with the official MCP TypeScript SDK client.
// Usage: node client.mjs <server executable>. Exit 77 when the SDK is not installed (test skipped).
import assert from 'node:assert/strict';

let Client, StdioClientTransport, McpError;
try {
  ({ Client } = await import('@modelcontextprotocol/sdk/client/index.js'));
  ({ StdioClientTransport } = await import('@modelcontextprotocol/sdk/client/stdio.js'));
  ({ McpError } = await import('@modelcontextprotocol/sdk/types.js'));
} catch (failure) {
  console.log(`SKIP: @modelcontextprotocol/sdk is not installed (${failure.code ?? failure.message}); ` +
    'npm could not fetch it from the registry');
  process.exit(77);
}

const serverPath = process.argv[2];
assert.ok(serverPath, 'usage: node client.mjs <server executable>');

// The stdio transport, with every message that passes recorded.
const inner = new StdioClientTransport({ command: serverPath, args: [], stderr: 'inherit' });
const sent = [];
const received = [];
const transport = {
  start: () => inner.start(),
  close: () => inner.close(),
  send: (message, options) => {
    sent.push(message);
    return inner.send(message, options);
  },
  set onmessage(handler) {
    inner.onmessage = (message, extra) => {
      received.push(message);
      handler(message, extra);
    };
  },
  get onmessage() { return inner.onmessage; },
  set onclose(handler) { inner.onclose = handler; },
  get onclose() { return inner.onclose; },
  set onerror(handler) { inner.onerror = handler; },
  get onerror() { return inner.onerror; },
};
const client = new Client({ name: 'nivara-sdk-test', version: '0.0.1' });
await client.connect(transport);

// The server answers the version the client asked for, and nothing to the "initialized" notification.
const asked = sent.find((m) => m.method === 'initialize').params.protocolVersion;
assert.equal(received[0].result.protocolVersion, asked);
assert.ok(sent.some((m) => m.method === 'notifications/initialized'));

assert.deepEqual(client.getServerVersion(), { name: 'nivara-prova', title: 'NIVARA prova', version: '1.2.3' });
assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: false } });
assert.equal(client.getInstructions(), 'Due strumenti di prova: somma e rifiuta.');
await client.ping();

const { tools } = await client.listTools();
assert.deepEqual(tools.map((t) => t.name), ['somma', 'rifiuta']);
assert.deepEqual(tools[0].inputSchema, {
  type: 'object',
  properties: { a: { type: 'integer' }, b: { type: 'integer', default: 0 } },
  required: ['a'],
});
assert.deepEqual(tools[0].annotations, { readOnlyHint: true });
assert.deepEqual(tools[1].inputSchema, { type: 'object', properties: {} });
assert.deepEqual(tools[1].annotations, { readOnlyHint: false });

const ok = await client.callTool({ name: 'somma', arguments: { a: 2, b: 40 } });
assert.deepEqual(ok, { content: [{ type: 'text', text: 'ok: 42' }], isError: false });

const refused = await client.callTool({ name: 'rifiuta', arguments: { sessione: 7 } });
assert.deepEqual(refused, { content: [{ type: 'text', text: 'sessione 7 non trovata' }], isError: true });

const missing = await client.callTool({ name: 'somma', arguments: {} });
assert.equal(missing.isError, true);
assert.equal(missing.content[0].text, 'invalid_argument: missing argument «a»');

await assert.rejects(client.callTool({ name: 'nessuno', arguments: {} }), (failure) => {
  assert.ok(failure instanceof McpError, String(failure));
  assert.equal(failure.code, -32602);
  assert.match(failure.message, /unknown tool: nessuno/);
  return true;
});

// Every reply belongs to a request; the notification got none.
const requests = sent.filter((m) => m.id !== undefined).map((m) => m.id);
assert.deepEqual(received.map((m) => m.id), requests);

await client.close();
console.log('SDK client: initialize, ping, tools/list, tools/call ok, tool error and unknown tool all as expected');
