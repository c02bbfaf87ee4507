<?php
// Test seams for the proxies, loaded only by the tests (auto_prepend_file of
// `php -S`, or required by unit.php): names resolve from a table, and a pinned
// address can be sent to a loopback server that trusts the test CA.
//   SORV_TEST_NET: a JSON file {"hosts": {name: [ip…]}, "connect": {ip: "127.0.0.1:port"}}
// The test CA comes in through `-d curl.cainfo=…` (php-curl ignores SSL_CERT_FILE).

function sorv_test_net(): array
{
    static $net = null;
    if ($net === null) {
        $file = getenv('SORV_TEST_NET');
        $net = $file ? json_decode((string) file_get_contents($file), true) : [];
    }
    return $net;
}

function sorv_resolve(string $host): array
{
    return sorv_test_net()['hosts'][strtolower($host)] ?? [];
}

function sorv_pin_options(string $host, int $port, array $ips): array
{
    $net = sorv_test_net();
    $options = [];
    foreach ($ips as $ip) {
        if (isset($net['connect'][$ip])) {
            $options[CURLOPT_CONNECT_TO] = ["$host:$port:" . $net['connect'][$ip]];
            break;
        }
    }
    if (!isset($options[CURLOPT_CONNECT_TO])) {
        // Nowhere to go: an address no test server answers on.
        $options[CURLOPT_CONNECT_TO] = ["$host:$port:127.0.0.1:9"];
    }
    return $options;
}
