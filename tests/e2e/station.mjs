// A loopback high-score station: records each form posted to the CGI path.
//
// The page declares no character set, so the browser posts in the one it detected for the page;
// a page written in code page 932 is detected as Shift_JIS. The station therefore decodes the
// percent-encoded bytes as Shift_JIS (WHATWG "shift_jis", which is Windows-31J), as the real station must.
import http from 'node:http';

export const kStationPath = '/freesoft/cgi-bin97/vormika.cgi';

// application/x-www-form-urlencoded bytes to [name, value] pairs, in order, decoding text as charset.
export function DecodeForm(body, charset = 'shift_jis') {
  const decoder = new TextDecoder(charset, { fatal: true });
  const text = (s) => {
    const bytes = [];
    for (let i = 0; i < s.length; ++i) {
      if (s[i] === '+') bytes.push(0x20);
      else if (s[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(s.slice(i + 1, i + 3))) {
        bytes.push(parseInt(s.slice(i + 1, i + 3), 16));
        i += 2;
      } else bytes.push(s.charCodeAt(i));
    }
    return decoder.decode(Uint8Array.from(bytes));
  };
  const ascii = body.toString('latin1');
  if (ascii === '') return [];
  return ascii.split('&').map((pair) => {
    const at = pair.indexOf('=');
    return at < 0 ? [text(pair), ''] : [text(pair.slice(0, at)), text(pair.slice(at + 1))];
  });
}

// Starts the station on 127.0.0.1 at a free port. posts: the requests received, each
// { method, path, contentType, fields }.
export async function StartStation() {
  const posts = [];
  const waiting = [];
  const server = http.createServer((request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      const post = {
        method: request.method,
        path: request.url,
        contentType: request.headers['content-type'] ?? '',
        fields: request.url === kStationPath ? DecodeForm(Buffer.concat(chunks)) : [],
      };
      posts.push(post);
      waiting.splice(0).forEach((resolve) => resolve(post));
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end('<html><body>received</body></html>');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    host: `127.0.0.1:${server.address().port}`,
    posts,
    // The next request, or one already received.
    nextPost: () => (posts.length ? Promise.resolve(posts[0]) : new Promise((resolve) => waiting.push(resolve))),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
